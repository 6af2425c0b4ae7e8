// Derives that fail still leave their types usable as errors: each item
// reports its one real error, and the uses below (as `Box<dyn Error>`, with
// `to_string()`, through `?`, in generic code) add no error of their own.

use std::error::Error;

#[derive(Debug, morvane::Error)]
#[error(transparent)]
pub struct TwoFields(pub u8, pub u8);

#[derive(Debug, morvane::Error)]
#[from]
pub enum Generic<T: Clone>
where
    T: Default,
{
    #[error("a")]
    A(T),
}

#[derive(Debug, morvane::Error)]
pub enum MissingDisplay {
    #[error("first")]
    First,
    Second,
}

#[derive(Debug, morvane::Error)]
#[error("x")]
pub struct BadMessage<'a, T>
where
    T: Copy,
{
    #[error("not here")]
    pub value: &'a T,
}

fn boxed(e: TwoFields) -> Box<dyn Error> {
    Box::new(e)
}

fn generic<T: Clone + Default + std::fmt::Debug + 'static>(e: Generic<T>) -> Box<dyn Error> {
    Box::new(e)
}

fn through_question_mark() -> Result<(), Box<dyn Error + Send + Sync>> {
    Err(MissingDisplay::Second)?;
    Ok(())
}

pub fn uses<'a, T: Copy + std::fmt::Debug>(value: &'a T) -> Vec<String> {
    let borrowed: &dyn Error = &BadMessage { value };
    vec![
        boxed(TwoFields(1, 2)).to_string(),
        generic(Generic::A(0u8)).to_string(),
        MissingDisplay::First.to_string(),
        through_question_mark().unwrap_err().to_string(),
        borrowed.to_string(),
        borrowed.source().is_none().to_string(),
    ]
}
